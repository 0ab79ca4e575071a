#pragma once
// --in smf:PATH: a Standard MIDI File, played in real time on the source's
// clock, or as fast as the program takes it without loss with --rate max;
// either way its bytes carry the file's own time of them (from its start).
// The file is checked whole when the source is opened, so a damaged file
// ends the run before the program starts; a file cut off inside its last
// track plays what is whole of it and says so in the source's notices. A
// regular file is then read where its tracks stand as it plays, so that
// what the source holds does not grow with the file; a FIFO or a device
// is copied in whole first (up to the largest MIDI file) to an unlinked
// file in $TMPDIR, and read there the same way.

#include <memory>
#include <string>

#include "host/sources/Source.h"

namespace orvix {

// Null with the reason in `error` when PATH cannot be read or is damaged.
std::unique_ptr<Source> MakeSmfSource(const std::string& path, const SourceOptions& options, std::string& error);

} // namespace orvix
