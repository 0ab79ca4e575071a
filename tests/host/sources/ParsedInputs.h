#pragma once
// Inputs for a test, each parsed as the command line parses --in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sources/InputSpec.h"

namespace orvix::test {

inline std::vector<InputSpec> Inputs(const std::vector<std::string>& texts)
{
    std::vector<InputSpec> inputs;
    for (const std::string& text : texts) {
        std::string error;
        if (std::optional<InputSpec> input = ParseInputSpec(text, error))
            inputs.push_back(std::move(*input));
        else
            ADD_FAILURE() << text << ": " << error;
    }
    return inputs;
}

inline std::vector<std::string> TextsOf(const std::vector<InputSpec>& inputs)
{
    std::vector<std::string> texts;
    for (const InputSpec& input : inputs)
        texts.push_back(input.text);
    return texts;
}

} // namespace orvix::test
