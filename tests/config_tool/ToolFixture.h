// The settings tool under test: a save folder of its own (the game's save
// fixture), the tool started as its entry starts it, and ways to reach its
// controls through the dialog layer and Qt.
#pragma once

#include "config_tool/ConfigToolApp.h"
#include "config_tool/Resources.h"
#include "game/save/SaveFixture.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/DialogsTesting.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sdl.h"

#include "platform/dialogs/QtTestApp.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

inline std::string Sjis(const char* utf8) { return qplat::Utf8ToCp932(utf8); }

class ToolTest : public savetest::SaveTest {
protected:
    void SetUp() override
    {
        qttest::App();
        qplat::SetMessageBoxSink([this](const qplat::MessageBoxRecord& r) {
            boxes.push_back(r);
            return IDOK;
        });
    }
    void TearDown() override
    {
        Stop();
        qplat::ClearMessageBoxSink();
        qdlg::ShutdownDialogs();
        qttest::Pump();
        MSG m;
        while (qdlg::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        qplat::PumpSdlEvents();
    }

    // Starts the tool as its entry does, and shows it as the active window.
    void Start()
    {
        app = std::make_unique<CConfigToolApp>();
        g_ConfigToolApp = app.get();
        ASSERT_EQ(app->Init(GetModuleHandleA(nullptr), ConfigToolWindowProc), 1);
        QWidget* main = qdlg::WidgetForTesting(app->GetMainDialog());
        ASSERT_NE(main, nullptr);
        main->activateWindow();
        QApplication::setActiveWindow(main);
        qttest::Pump();
        Turn();
    }
    void Stop()
    {
        if (app == nullptr)
            return;
        app->Release();
        app.reset();
        g_ConfigToolApp = nullptr;
    }
    // One idle turn, after Qt delivered what is waiting.
    void Turn()
    {
        qttest::Pump();
        app->Update();
    }

    HWND Page(int index) const { return app->GetPage(index); }
    QWidget* Control(HWND dialog, int id) const { return qdlg::WidgetForTesting(qdlg::GetDlgItem(dialog, id)); }
    template <typename W>
    W* Get(HWND dialog, int id) const
    {
        return dynamic_cast<W*>(Control(dialog, id));
    }
    void Click(HWND dialog, int id)
    {
        auto* b = Get<QAbstractButton>(dialog, id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        qttest::Pump();
    }
    // Chooses a tab as the user does.
    void ChooseTab(int index)
    {
        auto* bar = qdlg::WidgetForTesting(app->GetTab())->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        Turn();
    }
    // Replaces an edit's text as typing does.
    void TypeInto(HWND dialog, int id, const QString& text)
    {
        auto* edit = Get<QLineEdit>(dialog, id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        qttest::Type(edit, text);
    }
    std::string ConfigBytes() const { return Exists(ConfigPath()) ? Read(ConfigPath()) : std::string(); }
    std::string Text(HWND dialog, int id) const
    {
        char buf[128] = {};
        qdlg::GetDlgItemTextA(dialog, id, buf, sizeof buf);
        return qplat::Cp932ToUtf8(buf);
    }
    std::vector<std::string> Lines(int id) const
    {
        std::vector<std::string> out;
        auto* list = Get<QListWidget>(Page(PAGE_NETWORK), id);
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }

    std::unique_ptr<CConfigToolApp> app;
    std::vector<qplat::MessageBoxRecord> boxes;
};

// File offsets at which two files differ (one past the end of the shorter
// counts as differing).
inline std::set<std::size_t> Differences(const std::string& a, const std::string& b)
{
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            out.insert(i);
    return out;
}

// Every offset lies in one of the (offset, size) fields.
inline bool Within(const std::set<std::size_t>& offsets,
                   std::initializer_list<std::pair<std::size_t, std::size_t>> fields)
{
    for (std::size_t o : offsets) {
        bool inside = false;
        for (const auto& [at, size] : fields)
            inside |= o >= at && o < at + size;
        if (!inside)
            return false;
    }
    return true;
}

// What the game reads from the file as it stands.
inline std::unique_ptr<CSaveData> GameRead()
{
    auto game = std::make_unique<CSaveData>();
    game->ReadConfig();
    return game;
}

} // namespace tooltest
