/*
 * Saves one named vault blob for the current user, with at most one write in flight. Write parks
 * the newest value in pending_ and starts WriteNext unless a write is running; WriteNext moves the
 * value out, stores it off the loop thread and calls itself when that ends, until nothing is
 * parked.
 */
#include "korvalen/sync/blob_writer.h"

#include <iostream>

namespace korvalen::sync {

BlobWriter::BlobWriter(runtime::EventLoop& loop, vault::VaultService& vaults, std::string blob,
                       std::string log_tag)
    : loop_(loop), vaults_(vaults), blob_(std::move(blob)), log_tag_(std::move(log_tag)) {}

void BlobWriter::SetUser(std::string user_id) {
  if (user_id == user_id_) return;
  user_id_ = std::move(user_id);
  pending_.reset();  // a value of the previous user never lands in the next user's vault
  auto waiters = std::move(pending_waiters_);
  pending_waiters_.clear();
  for (auto& done : waiters) {
    if (done) done(Status("CLOSED", "user changed"));
  }
}

void BlobWriter::Write(nlohmann::json value, std::function<void(Status)> done) {
  if (user_id_.empty()) {
    if (done) done(Status::Ok());
    return;
  }
  // Replaces a parked value but keeps its waiter: if A is being written and B, then C arrive, B is
  // never stored and both callbacks get the result of C's write.
  pending_ = std::move(value);
  pending_waiters_.push_back(std::move(done));
  if (!writing_) WriteNext();
}

void BlobWriter::Flushed(std::function<void(Status)> done) {
  // A parked value is newer than the one in flight, so it is the one to wait for.
  if (pending_) {
    pending_waiters_.push_back(std::move(done));
  } else if (writing_) {
    writing_waiters_.push_back(std::move(done));
  } else if (done) {
    done(Status::Ok());
  }
}

void BlobWriter::WriteNext() {
  if (!pending_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  nlohmann::json blobs = {{blob_, std::move(*pending_)}};
  pending_.reset();
  writing_waiters_ = std::move(pending_waiters_);
  pending_waiters_.clear();
  const std::string user = user_id_;
  auto finish = [this](Status status) {
    // A failed value is not tried again here; its waiters get the error and the chain goes on.
    if (!status.ok())
      std::cerr << log_tag_ << " не записалась на устройство: " << status.message() << "\n";
    auto waiters = std::move(writing_waiters_);
    writing_waiters_.clear();
    WriteNext();  // first, so a waiter that queues or waits again finds the chain's true state
    for (auto& done : waiters) {
      if (done) done(status);
    }
  };
  vaults_.Shared(user, [this, blobs = std::move(blobs),
                        finish](Result<vault::VaultService::VaultPtr> vault) mutable {
    if (!vault.ok()) return finish(vault.status());
    loop_.Offload<Status>(
        [vault = *vault, blobs = std::move(blobs)] { return vault->PutBlobs(blobs); }, finish);
  });
}

}  // namespace korvalen::sync
