#pragma once

#include "page/PagePrinter.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QWidget;

namespace quorvel {

// The print preview of the registration confirmation page. Created hidden at start-up; the page it
// draws is made of these two texts, which the main window keeps up to date.
class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    QString PageText;       // body of the page: the summary of the last recognised document
    QString PageRegNumber;  // drawn as the bar code; none when empty
    int ZoomPercent = 150;

    // Shows a print failure to the user (owner, text, caption). The application routes it to its
    // error box; without it, Qt's own message box is used.
    std::function<void(QWidget* owner, const QString& text, const QString& caption)> ShowError;

    // Components.
    QWidget* Panel1 = nullptr;
    QPushButton* PrintButton = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* Bevel1 = nullptr;
    QLabel* Image1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    void FormShow();
    void ComboBox1Change();
    // delta: +120 for one notch away from the user.
    void FormMouseWheel(int delta);
    // Returns true when the key was taken (Escape closes the window).
    bool FormKeyPress(QChar key);
    void PrintButtonClick();

    // Draws the page once at the default printer's resolution (the screen's when there is no
    // default printer) and scales it into the page image.
    void RenderPreview();
    void PreparePageImage();

    // The page image as last rendered.
    const QImage& PageImage() const { return pageImage_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    Resolution ScreenResolution() const;

    QImage pageImage_;
    PreviewGeometry geometry_;
};

// The colour around the page: red 144, green 153, blue 174.
extern const QColor PreviewBackground;

}  // namespace quorvel
