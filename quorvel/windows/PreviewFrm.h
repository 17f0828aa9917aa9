#pragma once

#include <QDialog>
#include <QString>

namespace quorvel {

// The print preview of the registration confirmation page. Created hidden at start-up; the page it
// draws is made of these two texts, which the main window keeps up to date.
class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* parent = nullptr);

    QString PageText;       // body of the page: the summary of the last recognised document
    QString PageRegNumber;  // drawn as the bar code; none when empty
};

}  // namespace quorvel
