/*
 * Adapts the engine's view interface to the dialog. Each method wraps the matching dialog call in
 * a lambda and passes it to a GuiCall bound to the window, which runs it on the window's thread
 * while the worker waits. The lambdas can capture arguments by reference because the caller's
 * frame lives through that wait. After detach(), calls return fallbacks without running the
 * lambda. Only messageBox chooses its own fallback, and monitorWanted skips the GuiCall
 * altogether.
 */
#include "loader/ui/window_view.h"

#include "loader/ui/bootloader_dlg.h"

namespace zelk::loader::ui {

// gui_ is given the window's address so that its calls run on that window's thread.
WindowLoaderView::WindowLoaderView(CBootloaderDlg& window) : window_(window), gui_(&window) {}

void WindowLoaderView::setText(ViewText which, const std::string& text)
{
    gui_.call([&] { window_.setText(which, text); });
}

void WindowLoaderView::appendLog(const std::string& text, LogColour colour)
{
    gui_.call([&] { window_.appendLog(text, colour); });
}

void WindowLoaderView::clearLog()
{
    gui_.call([&] { window_.clearLog(); });
}

void WindowLoaderView::monitorLine(const std::string& line)
{
    // A hidden monitor takes nothing: the worker need not wait for the window to say so.
    if (monitorWanted())
        gui_.call([&] { window_.monitorLine(line); });
}

void WindowLoaderView::clearMonitor()
{
    gui_.call([&] { window_.clearMonitor(); });
}

// Read directly on the calling thread rather than sent through gui_, so it still answers after
// detach().
bool WindowLoaderView::monitorWanted() const
{
    return window_.reporting();
}

void WindowLoaderView::flashLamp(Lamp lamp)
{
    gui_.call([&] { window_.flashLamp(lamp); });
}

void WindowLoaderView::setProgressRange(int max)
{
    gui_.call([&] { window_.setProgressRange(max); });
}

void WindowLoaderView::setProgress(int pos)
{
    gui_.call([&] { window_.setProgress(pos); });
}

void WindowLoaderView::setPicture(StatusPicture picture)
{
    gui_.call([&] { window_.setPicture(picture); });
}

// Worked case: a detached view asked a YesNo question returns No, so the engine treats it as
// declined; a box with any other buttons returns Ok.
MsgAnswer WindowLoaderView::messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                       MsgButtons buttons)
{
    // A window that is going away answers as the box's cautious button would.
    return gui_.call([&] { return window_.messageBox(text, caption, icon, buttons); },
                     buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok);
}

std::optional<int> WindowLoaderView::chooseFirmware(const std::vector<FirmwareRow>& rows)
{
    return gui_.call([&] { return window_.chooseFirmware(rows); });
}

AuthReply WindowLoaderView::authorisationDialog(const AuthPrompt& prompt)
{
    return gui_.call([&] { return window_.authorisationDialog(prompt); });
}

std::string WindowLoaderView::firmwarePath()
{
    return gui_.call([&] { return window_.firmwarePath(); });
}

void WindowLoaderView::fileRead(const std::string& path, const std::string& listing)
{
    gui_.call([&] { window_.fileRead(path, listing); });
}

void WindowLoaderView::runningChanged(bool running)
{
    gui_.call([&] { window_.runningChanged(running); });
}

}  // namespace zelk::loader::ui
