#include "PreviewFrm.h"

namespace quorvel {

TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    resize(881, 635);
}

}  // namespace quorvel
