#pragma once

#include <boost/system/error_code.hpp>

#include "server/websocket/client_frame_guard.h"

namespace quellvox::server {

// A client's frame fault as the error a read of its stream ends with.
boost::system::error_code make_error_code(FrameFault fault);

// Whether an error is one of those.
bool is_frame_fault(const boost::system::error_code& error);

}  // namespace quellvox::server
