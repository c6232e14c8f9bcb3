// The sub-context that holds the registered document handlers.
#pragma once

#include "runtime/context.h"

void kx_new_document_handler_context(kx_context *ctx);
kx_document_handler_context *kx_keep_document_handler_context(kx_context *ctx);
void kx_drop_document_handler_context(kx_context *ctx);
