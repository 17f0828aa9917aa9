// The request gate alone: one turn, refused while held, given back once however it is moved, and its signal.
#include "app/exchange/RequestGate.h"

#include <gtest/gtest.h>

#include <vector>

using quorvel::RequestGate;

TEST(RequestGateTest, OneTurnAtATimeGivenBackOnlyByItsHolder)
{
    RequestGate gate;
    std::vector<bool> changes;
    QObject::connect(&gate, &RequestGate::BusyChanged, [&changes](bool busy) { changes.push_back(busy); });
    EXPECT_FALSE(gate.Busy());
    {
        std::optional<RequestGate::Turn> turn = gate.TryBegin();
        ASSERT_TRUE(turn);
        EXPECT_TRUE(gate.Busy());
        // A request started meanwhile gets no turn, and its failure to start changes nothing.
        {
            const std::optional<RequestGate::Turn> nested = gate.TryBegin();
            EXPECT_FALSE(nested);
        }
        EXPECT_TRUE(gate.Busy());
        // A turn handed on is given back once, by its last holder.
        std::optional<RequestGate::Turn> moved(std::move(*turn));
        turn.reset();
        EXPECT_TRUE(gate.Busy());
        moved.reset();
        EXPECT_FALSE(gate.Busy());
    }
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(gate.TryBegin());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}
