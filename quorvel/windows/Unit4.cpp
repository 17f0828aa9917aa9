#include "Unit4.h"

namespace quorvel {

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Запрос статуса но номеру документа"));
    setFixedSize(546, 339);
}

}  // namespace quorvel
