#pragma once

namespace unrar {

// The cores the process may use, read once: the system answers from a file, and decoders ask per entry.
unsigned OnlineCores();

} // namespace unrar
