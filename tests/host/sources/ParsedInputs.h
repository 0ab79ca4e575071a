/*
 * Builds input plans from texts through ParseInputPlan, and reduces plans to their texts for
 * comparing.
 */
#pragma once
// Inputs for a test, each parsed as the command line parses --in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sources/InputPlan.h"

namespace orvix::test {

inline std::vector<InputPlan> Inputs(const std::vector<std::string>& texts)
{
    std::vector<InputPlan> inputs;
    for (const std::string& text : texts) {
        std::string error;
        // A text that fails to parse marks the test failed without stopping it and is skipped, so
        // later plans move down one index.
        if (std::optional<InputPlan> input = ParseInputPlan(text, error))
            inputs.push_back(std::move(*input));
        else
            ADD_FAILURE() << text << ": " << error;
    }
    return inputs;
}

inline std::vector<std::string> TextsOf(const std::vector<InputPlan>& inputs)
{
    std::vector<std::string> texts;
    // Order and duplicates are kept.
    for (const InputPlan& input : inputs)
        texts.push_back(input.text);
    return texts;
}

} // namespace orvix::test
