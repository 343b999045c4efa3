/*
 * Builds the concurrent queue labelled "QM" on the first call and returns that same queue ever
 * after.
 */
#include "service/XRFramework/SoranoClient/ProtocolController.h"

platform::DispatchQueuePtr ProtocolController::get_custom_Q_NamedQM() {
  static const platform::DispatchQueuePtr queue = platform::DispatchQueue::concurrent("QM");
  return queue;
}
