// GLWPaymentResult: how the print kit takes the payment service's answer to
// a payment, one rule for both ways it arrives (the pay call's completion,
// taken by GLWImageUploadWrapper, and the return by URL, taken by the kit
// controller's `parse:application:`).
//
// - The result text is `<content>&sign_type="<type>"&sign="<Base64>"`: the
//   signed content is the text before the first `&sign_type="`; after the
//   type's closing quote the first `sign="` (any case) opens the signature,
//   which runs to the next double quote.
// - `GLWVerifyPaymentResult` checks the signature (RSA over SHA-1, PKCS #1
//   v1.5) under the deployment's "print_kit.payment_public_key" and answers
//   the content's key="value" pairs (the key before the first "=", the value
//   without its quotes; a pair of another form, or with an empty key, is left
//   out), plus the whole result text under "result", which the confirm
//   carries so the service can check it too.
// - `GLWPaymentResultNamesOrder`: a verified result is taken for a
//   wrapper's order only when it was signed for that order: its
//   "out_trade_no" is the order's id, its "total_fee" the amount the wrapper
//   asked to pay, and its "success", when present, "true". The amount asked
//   is the "total_fee" of the wrapper's order string (`getOrderInfo`, from
//   the order's signature), not the order's total, which may have more
//   decimals than the service signed (10.455 asked as "10.46"). The two
//   texts are compared as decimal amounts read exactly, digit by digit
//   ("0.30" and "0.3" are one amount; no rounding, no margin); a text that
//   is not an unsigned decimal ("1e1", " 3", "-1", "") names no amount. A
//   result the payment service signed for another order or another amount,
//   or an order string without an amount, counts as one that does not
//   verify.
//
// Threads: `GLWVerifyPaymentResult` any, no shared state (the key is read
// from the environment table); `GLWPaymentResultNamesOrder` on the thread
// that owns the wrapper (main). Ownership: values only; the wrapper is read,
// not kept. Failure: nothing (and the reason in `why`) for a result that is
// cut, unsigned, wrongly signed, made under another key or signed for
// another order or amount; never a throw.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

class GLWImageUploadWrapper;

// The pairs of a result whose signature verifies; nothing, with the reason
// in `why`, otherwise.
std::optional<platform::Dict> GLWVerifyPaymentResult(const std::string& resultText, std::string* why);

// Whether verified pairs name the order `wrapper` is paying, its id and the
// amount its order string asked; the reason in `why` when they do not.
bool GLWPaymentResultNamesOrder(const platform::Dict& pairs, const GLWImageUploadWrapper& wrapper, std::string* why);
