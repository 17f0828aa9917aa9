#pragma once

#include <QDialog>

namespace quorvel {

// The result and status-request window. Created hidden at start-up and shown modally by the server
// operations; its components and handlers come with those operations.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

}  // namespace quorvel
