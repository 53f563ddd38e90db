#include "diagnostics/TVXEventPosting.h"

// Delivery to the event logger is completed with the logger; until then events are dropped.
void TVXPostErrorEventMessage(const TVXEventContextRef&, std::string) {}
void TVXPostGeneralEventMessage(const TVXEventContextRef&, std::string) {}
void TVXLogPublicAPIUsage(const std::string&, const TVXEventContextRef&) {}
