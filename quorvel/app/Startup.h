#pragma once

#include <QString>

#include <optional>

namespace quorvel {

class IDialogs;

// What happens before the windows are created: the configuration file must exist (otherwise its
// message is shown and the program ends with exit code 0) and is read into PRG_Config (a setting that
// cannot be read is reported like any start-up error, and the program ends with exit code 1).
// Returns the exit code when the program must end now, nothing when it goes on.
std::optional<int> PrepareStart(IDialogs& dialogs, const QString& configPath);

}  // namespace quorvel
