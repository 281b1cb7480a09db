// How much one tick of the main window's scroller costs (measure, new frame, paint) against a
// plain repaint of a cached pixmap of the same size on the same window, and what share of a CPU
// the scroller takes while the program otherwise idles.
//
//   scrolltext_bench [ticks] [idle seconds] [--program PATH [seconds]]
//
// With --program it also starts PATH (the staged installer), lets it settle and reports the
// CPU share the whole process takes over the given seconds, read from /proc.
#include "controls/ScrollText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

class ScrollTextInspector {
public:
    static void Tick(TCustomScrollText& c) { c.TimerTick(c.StepTimer.get()); }
};

namespace {

// The window beneath: a picture covering the client area, as the main window's skin does.
class Skin : public platform::TWidget {
public:
    Skin() : picture(417, 322)
    {
        picture.fill(QColor(150, 20, 20));
        resize(417, 322);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, picture); }

private:
    QPixmap picture;
};

// The peer: the same strip drawn from a pixmap made once.
class CachedStrip : public QWidget {
public:
    explicit CachedStrip(QWidget* parent) : QWidget(parent), frame(338, 14)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        frame.fill(Qt::black);
        QPainter p(&frame);
        p.setPen(QColor(192, 192, 192));
        p.drawText(QPoint(100, 11), QStringLiteral("Install the demo release - greetings to everybody"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, frame); }

private:
    QPixmap frame;
};

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TScrollText* MakeStrip(platform::TWidget* parent)
{
    auto* c = new TScrollText(parent);
    c->setObjectName(QStringLiteral("ScrollText1"));
    c->SetBounds(40, 302, 338, 14);
    c->SetColor(platform::clBlack);
    c->Font().SetCharset(platform::ANSI_CHARSET);
    c->Font().SetColor(platform::clSilver);
    c->Font().SetHeight(-11);
    c->Font().SetName("MS Sans Serif");
    c->Items().SetText("Install the demo release - greetings to everybody");
    return c;
}

// utime + stime of a process in seconds.
double ProcessCpu(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

void MeasureProgram(const QString& path, int seconds)
{
    QProcess program;
    program.setProgram(path);
    program.setWorkingDirectory(QFileInfo(path).absolutePath());
    program.start();
    if (!program.waitForStarted(5000)) {
        std::printf("program: could not start %s\n", qPrintable(path));
        return;
    }
    QThread::sleep(2); // start-up, first paint, music loaded
    const double cpu0 = ProcessCpu(program.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const double cpu1 = ProcessCpu(program.processId());
    const double share = (cpu1 - cpu0) / (wall.nsecsElapsed() / 1e9);
    std::printf("program: %s idle for %d s: %.3f %% of one CPU\n", qPrintable(path), seconds, share * 100);
    program.kill();
    program.waitForFinished(2000);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallFontSubstitutes();
    const QStringList args = app.arguments();
    const int ticks = args.size() > 1 && !args[1].startsWith("--") ? args[1].toInt() : 20000;
    const int idleSeconds = args.size() > 2 && !args[2].startsWith("--") ? args[2].toInt() : 5;

    Skin window;
    TScrollText* strip = MakeStrip(&window);
    auto* peer = new CachedStrip(&window);
    peer->setGeometry(40, 280, 338, 14);
    window.show();
    RunLoopFor(200);

    // The real timer stays off while ticks are driven by hand.
    strip->SetScrollDirection(sdStatic);
    for (int i = 0; i < 200; ++i) {
        strip->SetScrollDirection(sdRightToLeft);
        ScrollTextInspector::Tick(*strip);
        peer->repaint();
    }
    QElapsedTimer t;
    strip->SetScrollDirection(sdRightToLeft);
    t.start();
    for (int i = 0; i < ticks; ++i)
        ScrollTextInspector::Tick(*strip);
    const double tickNs = double(t.nsecsElapsed()) / ticks;
    t.restart();
    for (int i = 0; i < ticks; ++i)
        peer->repaint();
    const double peerNs = double(t.nsecsElapsed()) / ticks;
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("tick (measure, new frame, paint), 338 x 14: %.1f us\n", tickNs / 1000);
    std::printf("peer (repaint of a cached pixmap), 338 x 14: %.1f us\n", peerNs / 1000);
    std::printf("ratio tick / peer: %.2f\n", tickNs / peerNs);

    // Idle: the event loop runs with nothing else to do, first stopped, then scrolling at 100 ms.
    peer->hide();
    strip->SetScrollDirection(sdStatic);
    double cpu0 = CpuSeconds();
    t.restart();
    RunLoopFor(idleSeconds * 1000);
    const double stoppedShare = (CpuSeconds() - cpu0) / (t.nsecsElapsed() / 1e9);
    strip->SetSpeed(100);
    strip->SetScrollDirection(sdRightToLeft);
    cpu0 = CpuSeconds();
    t.restart();
    RunLoopFor(idleSeconds * 1000);
    const double runningShare = (CpuSeconds() - cpu0) / (t.nsecsElapsed() / 1e9);
    std::printf("idle, scroller stopped: %.3f %% of one CPU\n", stoppedShare * 100);
    std::printf("idle, scroller at 100 ms: %.3f %% of one CPU (%.3f points above stopped)\n", runningShare * 100,
                (runningShare - stoppedShare) * 100);

    const int at = args.indexOf(QStringLiteral("--program"));
    if (at >= 0 && at + 1 < args.size())
        MeasureProgram(args[at + 1], at + 2 < args.size() ? args[at + 2].toInt() : 10);
    return 0;
}
