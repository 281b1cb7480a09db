// The dialog's cost over the bare library: the same 1 GiB stored set of 10
// volumes unpacked by the RAR API with a data callback, and by the extraction
// dialog with its gauges, captions and message processing per block. Rounds
// alternate so that both meet the same disk and cache; the best of each counts.
#include "app/Settings.h"
#include "forms/Extract.h"
#include "forms/Select.h"
#include "platform/core/ExeDir.h"
#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace platform;

namespace {

constexpr int Files = 16;
constexpr qint64 FileSize = 64LL << 20; // 16 x 64 MiB = 1 GiB

long long gBlocks = 0;

// CPU seconds of the process: unlike wall time, not moved by the disk's write-back.
double Cpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
double gCpu = 0;
int CALLBACK CountBlock(unsigned char*, int)
{
    ++gBlocks;
    return 1;
}

double Bare(const std::string& first, const std::string& dest)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = Cpu();
    RAROpenArchiveData open{};
    std::string name = first;
    open.ArcName = name.data();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    if (open.OpenResult != 0) {
        std::fprintf(stderr, "open failed: %u\n", open.OpenResult);
        std::exit(1);
    }
    RARSetProcessDataProc(h, CountBlock);
    RARHeaderData header{};
    std::string d = dest;
    while (RARReadHeader(h, &header) == 0) {
        if (int code = RARProcessFile(h, RAR_EXTRACT, d.data(), nullptr); code != 0) {
            std::fprintf(stderr, "extract failed: %d\n", code);
            std::exit(1);
        }
    }
    RARCloseArchive(h);
    gCpu = Cpu() - cpu0;
    return t.nsecsElapsed() / 1e9;
}

double Dialog(const std::string& dest)
{
    Form2->DirectoryListBox1->SetDirectory(dest);
    QElapsedTimer t;
    double seconds = 0, cpu0 = 0;
    bool done = false;
    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Extract once the dialog is up and activated, as a user clicks it.
        if (!started && QApplication::activeModalWidget() == Form5 && Form5->Label3->Enabled()) {
            started = true;
            QTimer::singleShot(0, [&] {
                t.start();
                cpu0 = Cpu();
                Form5->Label3Click(Form5->Label3);
            });
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (!done) {
                seconds = t.nsecsElapsed() / 1e9;
                gCpu = Cpu() - cpu0;
                done = true;
            }
            if (box->text() != "Install Completed!")
                std::fprintf(stderr, "unexpected box: %s\n", box->text().toUtf8().constData());
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(1);
    Form5->ShowModal();
    if (!done) {
        std::fprintf(stderr, "the dialog did not complete\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/extract_bench";
    QDir(work).removeRecursively();
    const QString content = work + "/content", release = work + "/release";
    QDir().mkpath(content + "/Set");
    QDir().mkpath(release);
    QByteArray block(1 << 20, 0);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + i / 4093);
    for (int f = 0; f < Files; ++f) {
        QFile out(QString("%1/Set/data%2.bin").arg(content).arg(f, 2, 10, QChar('0')));
        out.open(QIODevice::WriteOnly);
        for (qint64 n = 0; n < FileSize; n += block.size())
            out.write(block);
    }
    QProcess writer;
    writer.start(RARWRITER, {"--format", "5", "--volume-size", QString::number((Files * FileSize) / 10 + (1 << 20)),
                             "--out", release + "/set.rar", content});
    writer.waitForFinished(-1);
    const QStringList written = QString::fromUtf8(writer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const int volumes = written.size();
    if (volumes == 0) {
        std::fprintf(stderr, "the RAR writer failed\n");
        return 1;
    }
    QDir(content).removeRecursively();
    std::printf("set: %d MiB stored in %d volumes\n", int(Files * FileSize >> 20), volumes);

    SetExeDirOverride(release.toStdString() + "/");
    IniFileRar = QFileInfo(written.front()).fileName().toStdString(); // set.part01.rar for ten volumes
    IniTotalFiles = std::to_string(volumes);
    IniSize = "1";
    IniReg = "NONE";
    // The opener is not part of the measurement.
    QDir().mkpath(work + "/bin");
    QFile opener(work + "/bin/xdg-open");
    opener.open(QIODevice::WriteOnly);
    opener.write("#!/bin/sh\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    qputenv("PATH", (work + "/bin:" + qgetenv("PATH")).toUtf8());
    new TForm();
    Form2 = new TForm2();
    Form5 = new TForm5();

    const std::string first = written.front().toStdString();
    double bestBare = 1e9, bestDialog = 1e9, bestBareCpu = 1e9, bestDialogCpu = 1e9;
    const QString a = work + "/out-bare", b = work + "/out-dialog";
    auto runBare = [&] {
        QDir().mkpath(a);
        gBlocks = 0;
        ::sync(); // the other run's dirty pages must not slow this one
        const double s = Bare(first, a.toStdString());
        QDir(a).removeRecursively();
        return s;
    };
    auto runDialog = [&] {
        QDir().mkpath(b);
        ::sync();
        const double s = Dialog(b.toStdString());
        QDir(b).removeRecursively();
        return s;
    };
    for (int round = 0; round < 6; ++round) {
        // Alternating which goes first, so neither always meets the other's write-back.
        double bare, dialog, bareCpu, dialogCpu;
        if (round % 2 == 0) {
            bare = runBare();
            bareCpu = gCpu;
            dialog = runDialog();
            dialogCpu = gCpu;
        } else {
            dialog = runDialog();
            dialogCpu = gCpu;
            bare = runBare();
            bareCpu = gCpu;
        }
        bestBareCpu = std::min(bestBareCpu, bareCpu);
        bestDialogCpu = std::min(bestDialogCpu, dialogCpu);
        bestBare = std::min(bestBare, bare);
        bestDialog = std::min(bestDialog, dialog);
        std::printf("round %d: bare library %.3f s (CPU %.3f s, %lld data blocks), dialog %.3f s (CPU %.3f s)\n",
                    round + 1, bare, bareCpu, gBlocks, dialog, dialogCpu);
    }
    std::printf("dialog / bare library, wall time: %.3f (goal: at most 1.10)\n", bestDialog / bestBare);
    std::printf("dialog / bare library, CPU time:  %.3f\n", bestDialogCpu / bestBareCpu);
    QDir(work).removeRecursively();
    return 0;
}
