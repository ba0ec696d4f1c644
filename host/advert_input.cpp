/*
 * Fills a FileBytes from an input opened through the kit, turning a signal that ended the read
 * into an error text.
 */
#include "host/advert_input.h"

#include "host/input_file.h"
#include "host/signals.h"

namespace host {

advert::FileBytes read_advert_input(const std::string& path, const std::string& what,
                                    std::size_t max_bytes) {
  advert::FileBytes f;
  InputFile in;
  if (!in.open(path, what)) {
    f.error = in.error();
    return f;
  }
  f.size = in.regular_size();
  // A size past the limit comes back with neither bytes nor error, so the caller must compare it.
  if (f.size && *f.size > max_bytes) return f;
  if (!in.read(f.bytes, max_bytes))
    f.error = in.signal() != 0 ? std::string("stopped by ") + signal_name(in.signal()) : in.error();
  f.more = in.more();
  return f;
}

}  // namespace host
