#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The parameter tree records every change it flushes in its undo manager, all in one transaction
// unless someone begins another, and the manager only ever drops whole transactions: the history
// would grow for as long as automation runs. Nothing undoes here, so every recorded change begins a
// transaction of its own, and the manager's size limit drops the oldest.
class UndoHistoryLimit : private juce::ValueTree::Listener
{
public:
    // Watches `tree` for as long as this lives; both must outlive it.
    UndoHistoryLimit (juce::ValueTree& tree, juce::UndoManager& manager);
    ~UndoHistoryLimit() override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree& tree;
    juce::UndoManager& manager;

    JUCE_DECLARE_NON_COPYABLE (UndoHistoryLimit)
};
