// The editor's repaint cost: the timer repaints the whole window ten times a second, so one full paint
// (background, noise, separators and every child) must stay far below 100 ms of a core.
#include <benchmark/benchmark.h>

#include "PluginEditor.h"
#include "TestHome.h"

#include <filesystem>

namespace
{
struct EditorFixture
{
    VornAudioProcessor processor;
    VornAudioProcessorEditor editor { processor };
};

// What the timer's repaint costs: the editor and all its children into one image (a window on Linux
// renders into ARGB). Knobs that did not change come from their cached images.
void BM_EditorFullPaint (benchmark::State& state)
{
    EditorFixture fixture;
    juce::Image image (juce::Image::ARGB, 1140, 450, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
}

// The worst case: every knob changed since the last paint and is drawn again.
void BM_EditorFullPaintAllKnobsRedrawn (benchmark::State& state)
{
    EditorFixture fixture;
    juce::Image image (juce::Image::ARGB, 1140, 450, true);

    for (auto _ : state)
    {
        for (auto* child : fixture.editor.getChildren())
            if (dynamic_cast<juce::Slider*> (child) != nullptr)
                child->repaint();

        juce::Graphics g (image);
        fixture.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
}

// The editor's own paint alone: background, 32,205 noise dots, separators and rule.
void BM_EditorBackgroundOnly (benchmark::State& state)
{
    EditorFixture fixture;
    juce::Image image (juce::Image::ARGB, 1140, 450, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.editor.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
}

// Reference: the same noise drawn as one filled 2 x 2 rectangle per dot.
void BM_NoiseAsRectangles (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 1140, 450, true);
    const juce::Colour background (0xff0a0a0a);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (background);
        for (int x = 0; x < 1140; x += 4)
            for (int y = 0; y < 450; y += 4)
            {
                g.setColour (background.brighter (0.03f * juce::Random::getSystemRandom().nextFloat()));
                g.fillRect (x, y, 2, 2);
            }
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
}

BENCHMARK (BM_EditorFullPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorFullPaintAllKnobsRedrawn)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorBackgroundOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NoiseAsRectangles)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = tamo::test::useTemporaryHome(); // the processor creates its documents folder
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
