#pragma once
// The exception class of the transport: a fixed message text, nothing more.
#include "platform/Exception.h"

namespace vox {

class TUDPException : public Exception {
public:
  using Exception::Exception;
};

}  // namespace vox
