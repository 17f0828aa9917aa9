/*
 * Hands a window's work to the session's thread and brings its end back to the window. The dialog
 * and progress wrappers are shared with the posted job, so they live as long as it does, and a
 * QPointer to the owner lets an end that arrives after the window's destruction be dropped. Errors
 * travel as exception_ptr and are raised again here to read their message.
 */
#include "tool/gui/SessionJob.h"

#include "tool/core/Dialogs.h"
#include "tool/core/QueuedDialogs.h"
#include "tool/core/ToolCore.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kestrum::tool {

void PostJob(ToolCore& Core, IDialogs& Dialogs, QWidget* Owner, SessionJob Job,
             std::function<void(std::exception_ptr Error)> Finished)
{
    auto dialogs = std::make_shared<QueuedDialogs>(Core.Session(), Dialogs);
    auto progress = std::make_shared<SessionProgress>(Core.Session());
    const QPointer<QWidget> owner(Owner);
    // The settings as they are now: a change while the job runs does not reach it.
    Core.Session().Post([&Core, dialogs, progress, Owner, settings = Core.Settings(), job = std::move(Job)] { job({Core, *dialogs, *progress, Owner, nullptr, settings}); },
                        [owner, &Dialogs, finished = std::move(Finished)](std::exception_ptr Error) {
                            if (!owner)
                                return;
                            if (finished)
                                finished(Error);
                            else
                                ShowJobError(Dialogs, owner, Error);
                        });
}

void ShowJobError(IDialogs& Dialogs, QWidget* Owner, const std::exception_ptr& Error)
{
    if (!Error)
        return;
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& error) {
        ShowException(Dialogs, ExceptionMessage(error), Owner);
    }
}

bool IsCancelled(const std::exception_ptr& Error)
{
    if (!Error)
        return false;
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& error) {
        // A cancel is known by its message alone, so an error whose text contains CancelledText
        // counts as one.
        return ExceptionMessage(error).contains(CancelledText());
    }
}

}  // namespace kestrum::tool
