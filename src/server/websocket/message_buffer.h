#pragma once

#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>

namespace quellvox::server {

// Where a session's protocol layer puts each message it reads. When memory runs out
// while it grows, the read fails as for a message over the size limit: the layer turns
// a length error from the buffer into a failed read of that one session, whereas a
// bad_alloc would leave the network thread and end the program.
template <class Allocator>
class BasicMessageBuffer : public boost::beast::basic_flat_buffer<Allocator> {
  using Base = boost::beast::basic_flat_buffer<Allocator>;

 public:
  using Base::Base;

  typename Base::mutable_buffers_type prepare(std::size_t size) {
    try {
      return Base::prepare(size);
    } catch (const std::bad_alloc&) {
      throw std::length_error("no memory left for the message");
    }
  }
};

using MessageBuffer = BasicMessageBuffer<std::allocator<char>>;

}  // namespace quellvox::server
