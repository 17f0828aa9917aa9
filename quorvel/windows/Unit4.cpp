#include "Unit4.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace quorvel {

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Запрос статуса но номеру документа"));
    setFixedSize(546, 339);
    // Stand-ins for the components the main window's server operations fill in, until the window's own
    // layout arrives.
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(8, 16, 409, 21);
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setGeometry(0, 41, 546, 257);
    BitBtn1 = new QPushButton(QStringLiteral("Запрос"), this);
    BitBtn1->setGeometry(120, 306, 75, 25);
}

// The components and their handlers are built with the status window itself.
void TForm4::BitBtn1Click() {}
void TForm4::BitBtn2Click() {}
void TForm4::BitBtn3Click() {}
bool TForm4::FormKeyPress(QChar) { return false; }

}  // namespace quorvel
