#include "Unit4.h"

namespace quorvel {

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Запрос статуса но номеру документа"));
    setFixedSize(546, 339);
}

// The components and their handlers are built with the status window itself.
void TForm4::BitBtn1Click() {}
void TForm4::BitBtn2Click() {}
void TForm4::BitBtn3Click() {}
bool TForm4::FormKeyPress(QChar) { return false; }

}  // namespace quorvel
