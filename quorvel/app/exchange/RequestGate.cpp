/*
 * Guards one busy flag with a movable turn whose destructor clears it.
 */
#include "app/exchange/RequestGate.h"

#include <utility>

namespace quorvel {

// The moved-from turn is left empty, so its destructor does not end the request.
RequestGate::Turn::Turn(Turn&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr))
{
}

RequestGate::Turn::~Turn()
{
    if (gate_ != nullptr)
        gate_->End();
}

RequestGate::RequestGate(QObject* parent)
    : QObject(parent)
{
}

std::optional<RequestGate::Turn> RequestGate::TryBegin()
{
    if (busy_)
        return std::nullopt;
    // Set before the signal, so a slot that calls TryBegin is refused.
    busy_ = true;
    emit BusyChanged(true);
    return Turn(*this);
}

void RequestGate::End()
{
    busy_ = false;
    emit BusyChanged(false);
}

}  // namespace quorvel
