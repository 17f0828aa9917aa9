#include "app/Startup.h"

#include "config/Config.h"
#include "app/Dialogs.h"

#include <QFileInfo>

#include <exception>

namespace quorvel {

std::optional<int> PrepareStart(IDialogs& dialogs, const QString& configPath)
{
    if (!QFileInfo(configPath).isFile()) {
        // The second line says where the file was looked for: beside the program, named after it.
        dialogs.ShowMessage({nullptr,
                             QStringLiteral("Отсутствует файл конфигурации программы.") + QStringLiteral("\nФайл: ")
                                 + QFileInfo(configPath).absoluteFilePath(),
                             QStringLiteral("Внимание!"), MessageIcon::None, MessageButtons::Ok});
        return 0;
    }
    try {
        PRG_Config = ReadConfigFile(configPath);
    } catch (const ConfigConversionError& e) {
        // The conversion's own text stays first; the line below it says which setting of which file to correct.
        ShowException(dialogs, QString::fromLocal8Bit(e.what()), ConversionAdvice(e));
        return 1;
    } catch (const std::exception& e) {
        ShowException(dialogs, QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return std::nullopt;
}

}  // namespace quorvel
