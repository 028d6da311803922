#include "shell/dispatcher.hpp"

namespace zarvo {

bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver) {
  (void)request;
  (void)deliver;
  return false;
}

}  // namespace zarvo
