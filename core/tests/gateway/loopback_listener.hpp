#pragma once

// A listener on a free loopback port, in the test process itself, that treats each connection
// as its mode says: answers one byte, holds it open without a word, or hangs up at once.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace vel::gateway::testing {

class LoopbackListener {
 public:
  enum class Mode { answer, silent, hang_up };
  explicit LoopbackListener(Mode mode)
      : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this, mode] {
      for (;;) {
        boost::asio::ip::tcp::socket s(io_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stop_) return;
        if (mode == Mode::answer) {
          char buf[256];
          s.read_some(boost::asio::buffer(buf), ec);  // the request, when one comes
          boost::asio::write(s, boost::asio::buffer("H", 1), ec);
        } else if (mode == Mode::silent) {
          held_.push_back(std::move(s));
        }
      }
    });
  }
  ~LoopbackListener() {
    stop_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::vector<boost::asio::ip::tcp::socket> held_;
  std::thread thread_;
};

}  // namespace vel::gateway::testing
