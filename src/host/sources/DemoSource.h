#pragma once
// --in demo: the built-in demonstration stream with its own timing (or as
// fast as the program takes it at --rate max), once or over and over.

#include <memory>

#include "host/sources/Source.h"

namespace orvix {

std::unique_ptr<Source> MakeDemoSource(const SourceOptions& options);

} // namespace orvix
