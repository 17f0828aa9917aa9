/*
 * Runs a user action and shows a std::exception that leaves it in the error box; anything else
 * thrown passes on to the caller.
 */
#pragma once

#include "Dialogs.h"
#include "MyException.h"

#include <exception>

namespace kestrum::tool {

template <typename Action>
void RunGuarded(IDialogs& Dialogs, QWidget* Owner, Action&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        ShowException(Dialogs, ExceptionMessage(e), Owner);
    }
}

}  // namespace kestrum::tool
