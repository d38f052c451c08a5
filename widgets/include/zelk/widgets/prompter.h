#pragma once
// What a window asks the user outside itself: message boxes, file dialogs and its modal
// dialogs, behind one seam so that window tests answer in the user's place.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace zelk::widgets {

enum class BoxIcon { Information, Warning, Error, Question };
// Ok/Cancel questions start on Cancel: Enter alone never confirms what they guard.
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

struct Box {
    QString text;
    QString caption;  // empty: the application's display name
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual BoxAnswer showBox(QWidget* parent, const Box& box) = 0;
    // The chosen path, or empty when the user cancels.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) = 0;
    // Runs a modal dialog of the window and returns its result code.
    virtual int runDialog(QDialog& dialog) = 0;
};

// The toolkit's boxes and dialogs; the one in use unless a test installs another.
Prompter& prompter();
void setPrompter(Prompter* p);  // nullptr restores the toolkit's

// A box with one OK button.
void showMessage(QWidget* parent, const QString& text, BoxIcon icon, const QString& caption = {});
// A question with OK and Cancel; true for OK.
bool askOkCancel(QWidget* parent, const QString& text, BoxIcon icon, const QString& caption = {});

}  // namespace zelk::widgets
