#pragma once
// The loader engine's view of its window. The engine calls it from its worker thread; each call
// is carried out on the window's thread and waited for there, so that only that thread touches
// the controls. Once detached (the window is going away) calls return their fallbacks at once.
#include "loader/ui/gui_call.h"
#include "zelk/loader/loader_view.h"

namespace zelk::loader::ui {

class CBootloaderDlg;

class WindowLoaderView final : public LoaderView {
public:
    explicit WindowLoaderView(CBootloaderDlg& window);

    void detach() { gui_.detach(); }

    void setText(ViewText which, const std::string& text) override;
    void appendLog(const std::string& text, LogColour colour) override;
    void clearLog() override;
    void monitorLine(const std::string& line) override;
    void clearMonitor() override;
    bool monitorWanted() const override;
    void flashLamp(Lamp lamp) override;
    void setProgressRange(int max) override;
    void setProgress(int pos) override;
    void setPicture(StatusPicture picture) override;
    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& rows) override;
    AuthReply authorisationDialog(const AuthPrompt& prompt) override;
    std::string firmwarePath() override;
    void fileRead(const std::string& path, const std::string& listing) override;
    void runningChanged(bool running) override;

private:
    CBootloaderDlg& window_;
    GuiCall gui_;
};

}  // namespace zelk::loader::ui
