// Pictures of every page and of the IP dialog under the offscreen platform,
// for a person to look at: written to screenshots/config_tool in the build
// tree (QUORVANE_SCREENSHOT_DIR chooses another folder), never into the
// sources. And the checks a picture cannot make by itself: no text is cut
// off and nothing lies outside its window.
#include "ToolFixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace tooltest;

class ScreenshotTest : public ToolTest {
protected:
    static std::string Folder()
    {
        const char* chosen = std::getenv("QUORVANE_SCREENSHOT_DIR");
        const std::string folder = chosen != nullptr && chosen[0] != 0 ? chosen : QUORVANE_SCREENSHOT_FOLDER;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return folder;
    }

    // Every text shows whole, and every shown control lies in its window.
    void ExpectNothingCut(QWidget* window)
    {
        const QRect inside = window->rect();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || qdlg::HandleForTesting(w) == nullptr)
                continue;
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->metaObject()->className() << " outside its window";
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
            }
            if (!text.isEmpty()) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << text.toStdString() << " is cut";
            }
        }
    }

    void Save(QWidget* w, const std::string& name)
    {
        const QPixmap shot = w->grab();
        ASSERT_FALSE(shot.isNull());
        const QImage image = shot.toImage();
        // A real picture: not one flat colour.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied) << name;
        const std::string path = Folder() + "/" + name + ".png";
        EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    }
};

TEST_F(ScreenshotTest, EveryPageAndTheAddressDialog)
{
    Start();
    QWidget* main = qdlg::WidgetForTesting(app->GetMainDialog());
    const char* names[kPageCount] = {"game", "network", "keys"};
    for (int page = 0; page < kPageCount; ++page) {
        ChooseTab(page);
        ASSERT_EQ(app->GetCurrentPage(), page);
        ExpectNothingCut(main);
        Save(main, std::string("page-") + names[page]);
    }
    ChooseTab(PAGE_NETWORK);
    Click(Page(PAGE_NETWORK), IDC_ALLOW_ADD);
    QWidget* address = qdlg::WidgetForTesting(app->GetAddressDialog());
    ASSERT_TRUE(address->isVisible());
    ExpectNothingCut(address);
    Save(address, "address-dialog");
}

} // namespace
