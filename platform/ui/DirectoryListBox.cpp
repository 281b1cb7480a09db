#include "platform/ui/DirectoryListBox.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Volumes.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/ToolkitText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;
constexpr int LevelIndent = 8;

enum FolderLook { flClosed, flOpen, flCurrent };

QIcon FolderIcon(FolderLook look)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(96, 80, 0));
    const QColor body = look == flCurrent ? QColor(255, 230, 90) : QColor(230, 190, 60);
    p.setBrush(body);
    p.drawRect(1, 3, 6, 2);  // tab
    p.drawRect(1, 4, 13, 9); // body
    if (look != flClosed) {
        // The lifted front of an open folder.
        p.setBrush(body.lighter(115));
        const QPoint front[] = {QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)};
        p.drawPolygon(front, 4);
    }
    if (look == flCurrent) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawRect(6, 9, 4, 2);
    }
    return QIcon(pm);
}

// Indents each entry by its level, as a tree drawn in a flat list.
class LevelDelegate : public QStyledItemDelegate {
public:
    LevelDelegate(TDirectoryListBox* list) : QStyledItemDelegate(list), FList(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        o.rect.adjust(index.data(LevelRole).toInt() * LevelIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return QSize(s.width() + index.data(LevelRole).toInt() * LevelIndent, FList->ItemHeight());
    }

private:
    TDirectoryListBox* FList;
};

std::vector<std::string> Subdirectories(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = Utf8ToQString(a).compare(Utf8ToQString(b), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent), TUiObject(this)
{
    FFont.OnChange = [this] { setFont(FFont.ToQFont()); };
    setFont(FFont.ToQFont());
    setItemDelegate(new LevelDelegate(this));
    setIconSize(QSize(16, 16));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    FDirectory = GetCurrentDir();
    if (FDirectory.empty()) {
        // The working directory was removed under us: start from the top.
        FDirectory.assign(1, '/');
        try {
            SetCurrentDir(FDirectory);
        } catch (const std::exception&) {
        }
    }
    FDrive = VolumeRootOf(FDirectory);
    Update();
}

void TDirectoryListBox::SetItemHeight(int h)
{
    FItemHeight = h;
    Update();
}

void TDirectoryListBox::SetDirectory(const std::string& path)
{
    if (path.empty())
        return;
    SetCurrentDir(path);
    // The working directory's own spelling: absolute, links resolved, no doubled separators.
    const std::string now = GetCurrentDir();
    FDirectory = now.empty() ? path : now;
    FDrive = VolumeRootOf(FDirectory);
    Update();
    if (FDriveCombo && FDriveCombo->Drive() != FDrive)
        FDriveCombo->SetDrive(FDrive);
}

void TDirectoryListBox::SetDrive(const std::string& mountPoint)
{
    if (mountPoint == FDrive)
        return;
    SetDirectory(mountPoint);
}

void TDirectoryListBox::Update()
{
    clear();
    auto add = [this](const QIcon& icon, const std::string& text, const std::string& path, int level) {
        auto* item = new QListWidgetItem(icon, Utf8ToQString(text), this);
        item->setData(PathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        item->setData(LevelRole, level);
    };
    // The path from the mount point down.
    std::vector<std::string> levels;
    std::string rest = FDirectory.size() > FDrive.size() ? FDirectory.substr(FDrive.size()) : std::string();
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t next = rest.find('/', pos);
        if (next == std::string::npos)
            next = rest.size();
        if (next > pos)
            levels.push_back(rest.substr(pos, next - pos));
        pos = next + 1;
    }
    std::string path = FDrive;
    const int depth = static_cast<int>(levels.size());
    add(FolderIcon(depth == 0 ? flCurrent : flOpen), FDrive, FDrive, 0);
    for (int i = 0; i < depth; ++i) {
        path = Join(path, levels[static_cast<size_t>(i)]);
        add(FolderIcon(i == depth - 1 ? flCurrent : flOpen), levels[static_cast<size_t>(i)], path, i + 1);
    }
    FOpenRow = depth;
    for (const std::string& name : Subdirectories(FDirectory))
        add(FolderIcon(flClosed), name, Join(FDirectory, name), depth + 1);
    setCurrentRow(FOpenRow);
}

std::string TDirectoryListBox::EntryPath(int row) const
{
    const QListWidgetItem* it = item(row);
    if (!it)
        return {};
    const QByteArray b = it->data(PathRole).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void TDirectoryListBox::OpenEntry(int row)
{
    const std::string path = EntryPath(row);
    if (!path.empty())
        SetDirectory(path);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && index.isValid()) {
        e->accept();
        OpenEntry(index.row());
        return;
    }
    QListWidget::mouseDoubleClickEvent(e);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        OpenEntry(currentRow());
        return;
    }
    QListWidget::keyPressEvent(e);
}

} // namespace platform
