#include "app/Startup.h"

#include "config/Config.h"
#include "app/Dialogs.h"

#include <QFileInfo>

#include <exception>

namespace quorvel {

std::optional<int> PrepareStart(IDialogs& dialogs, const QString& configPath)
{
    if (!QFileInfo(configPath).isFile()) {
        dialogs.ShowMessage({nullptr, QStringLiteral("Отсутствует файл конфигурации программы."), QStringLiteral("Внимание!"),
                             MessageIcon::None, MessageButtons::Ok});
        return 0;
    }
    try {
        PRG_Config = ReadConfigFile(configPath);
    } catch (const std::exception& e) {
        ShowException(dialogs, QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return std::nullopt;
}

}  // namespace quorvel
