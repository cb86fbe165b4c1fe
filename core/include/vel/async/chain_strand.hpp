#pragma once

// A strand for a chain of coroutines that hand work on to each other, such as a gateway
// connection's reader, its worker, its chat runs and their forwarders.
//
//   auto strand = async::make_chain_strand(io.get_executor());
//   asio::co_spawn(strand, reader(), ...);   // and every coroutine of the chain
//
// A plain strand over a multi-threaded io_context schedules itself afresh whenever work is
// handed to it from inside it (one coroutine waking the next): the strand goes back onto the
// io_context's queue and an idle thread is woken to run it, so each hand-over costs a wake-up
// and, more often than not, a move to another thread. This strand's executor carries the
// continuation hint instead: a hand-over made on one of the io_context's threads is queued on
// that thread and run there as soon as the current handler returns, without waking anyone. The
// io_context's other threads stay free for everything else; work handed in from elsewhere (a
// thread that is not one of the io_context's) wakes a thread as before.

#include <boost/asio/execution/relationship.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>

namespace vel::async {

// The hint travels in the executor's value, not its type: a chain strand is a strand over the
// io_context's executor like any other, and code that looks for one (with_timeout racing on
// its caller's strand) finds it.
using ChainStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

inline ChainStrand make_chain_strand(const boost::asio::io_context::executor_type& io) {
  return boost::asio::make_strand(boost::asio::prefer(io, boost::asio::execution::relationship.continuation));
}

}  // namespace vel::async
