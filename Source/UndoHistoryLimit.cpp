#include "UndoHistoryLimit.h"

UndoHistoryLimit::UndoHistoryLimit (juce::ValueTree& t, juce::UndoManager& m) : tree (t), manager (m)
{
    tree.addListener (this);
}

UndoHistoryLimit::~UndoHistoryLimit() { tree.removeListener (this); }

// Called from inside the manager's perform(), before it files the change: a transaction begun here
// is the one the change goes into.
void UndoHistoryLimit::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    manager.beginNewTransaction();
}
