// The undo history limit on a tree and manager of its own.
#include <gtest/gtest.h>

#include "UndoHistoryLimit.h"

#include <optional>

namespace
{
// Sets `count` properties through the manager, then undoes once: returns how many were undone.
int undoneByOneStep (bool limited, int count)
{
    // Without a limit, none of these changes opens a new transaction, so one undo removes them
    // all.
    juce::UndoManager manager;
    juce::ValueTree tree ("T");
    // Held in an optional so the limit exists only when asked for, and lasts until the undo below.
    std::optional<UndoHistoryLimit> limit;
    if (limited)
        limit.emplace (tree, manager);

    for (int k = 0; k < count; ++k)
        tree.setProperty ("p" + juce::String (k), 1, &manager);
    manager.undo();

    int left = 0;
    for (int k = 0; k < count; ++k)
        left += tree.hasProperty ("p" + juce::String (k)) ? 1 : 0;
    // The number of properties the single undo removed.
    return count - left;
}

TEST (UndoHistoryLimit, EveryChangeIsATransactionOfItsOwn)
{
    EXPECT_EQ (undoneByOneStep (false, 5), 5) << "without it, one transaction holds them all";
    EXPECT_EQ (undoneByOneStep (true, 5), 1);
}

TEST (UndoHistoryLimit, TheManagerDropsTheOldestChanges)
{
    // Keeps at most 300 units, and at least the 10 newest transactions.
    juce::UndoManager manager (300, 10);
    juce::ValueTree tree ("T");
    const UndoHistoryLimit limit (tree, manager);
    for (int k = 0; k < 100000; ++k)
        tree.setProperty ("p", k, &manager);

    int undone = 0;
    while (manager.undo())
        ++undone;
    EXPECT_GE (undone, 10);
    EXPECT_LT (undone, 400);
    // After undoing everything still kept, p stays above 99000, so only the newest changes
    // survived.
    EXPECT_GT ((int) tree["p"], 99000) << "only the newest changes are kept";
}

TEST (UndoHistoryLimit, StopsWatchingWhenGone)
{
    juce::UndoManager manager;
    juce::ValueTree tree ("T");
    {
        // The limit is destroyed at the end of this scope, before any change is made.
        const UndoHistoryLimit limit (tree, manager);
    }
    tree.setProperty ("a", 1, &manager);
    tree.setProperty ("b", 1, &manager);
    // Once the limit is gone, both changes fall into one transaction again, so one undo removes
    // both.
    manager.undo();
    EXPECT_FALSE (tree.hasProperty ("a"));
    EXPECT_FALSE (tree.hasProperty ("b"));
}
} // namespace
