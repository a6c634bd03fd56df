// The editor's widget holders: knob with caption, toggle button and bare choice menu.
#include "PluginEditor.h"

namespace
{
// True while some mouse button is held with this slider as the component under that pointer: only a
// drag by hand shows the value pop-up, not automation, programs, MIDI or the wheel.
bool isHeldByMouse (const juce::Slider& slider)
{
    // Every mouse or touch source is checked, so a drag by any pointer counts.
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging() && source.getComponentUnderMouse() == &slider)
            return true;

    return false;
}
} // namespace

VornAudioProcessorEditor::LabeledSlider::LabeledSlider (const juce::String& caption, const juce::String& id,
                                                        juce::AudioProcessorValueTreeState& tree,
                                                        const juce::String& tooltip, VornAudioProcessorEditor* ed)
    : parameterId (id), editor (ed)
{
    slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider->setRange (0.0, 1.0, 0.0);
    slider->setNumDecimalPlacesToDisplay (4);
    slider->setVelocityBasedMode (false);
    // A 200-pixel drag sweeps the whole range; velocity mode is off, so the speed of the drag does
    // not matter.
    slider->setMouseDragSensitivity (200);

    label = std::make_unique<juce::Label> (juce::String(), caption);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (juce::Font (10.0f, juce::Font::plain));

    if (tooltip.isNotEmpty())
    {
        slider->setTooltip (tooltip);
        label->setTooltip (tooltip);
    }

    // Without an editor the slider shows no value pop-up at all.
    if (editor != nullptr)
    {
        slider->onValueChange = [this]
        {
            // Value changes from other sources also fire this callback; the mouse check keeps them
            // from opening the pop-up.
            if (isHeldByMouse (*slider))
                editor->showValuePopup (slider.get(), parameterId);
        };

        slider->onDragEnd = [this]
        {
            // The label may not exist yet, so it is checked before it is hidden.
            if (editor->valuePopupLabel != nullptr)
                editor->valuePopupLabel->setVisible (false);
        };
    }

    // The attachment is created after the callbacks. When it pushes the parameter's current value,
    // no mouse holds the slider, so no pop-up appears.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, *slider);
}

VornAudioProcessorEditor::LabeledButton::LabeledButton (const juce::String& caption, const juce::String& parameterId,
                                                        juce::AudioProcessorValueTreeState& tree,
                                                        const juce::String& tooltip)
{
    button = std::make_unique<juce::TextButton> (caption);
    // The button keeps its own toggle state, and the attachment reads that state.
    button->setClickingTogglesState (true);

    if (tooltip.isNotEmpty())
        button->setTooltip (tooltip);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, parameterId, *button);
}

// The combo box gets an empty component name.
VornAudioProcessorEditor::LabeledComboBox::LabeledComboBox() : comboBox (std::make_unique<juce::ComboBox> (juce::String()))
{
}
