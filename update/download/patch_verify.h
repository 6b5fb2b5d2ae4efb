#pragma once
// The last look at a patch before the install worker reads it as an archive: a file can have
// changed on disk since it was downloaded, or have been put into patches\ by hand.
#include <string>

#include "platform/trust/signature.h"
#include "update/download/patch_source.h"

namespace update {

// Checks patchFile ("patches\patch_0_84_0.mpq") against `keys`:
// - when info.txt gives the patch's size and hash, against those alone (no .minisig needed);
// - otherwise against patchFile + ".minisig", whose trusted comment must name the patch's
//   own file name; a patch without its .minisig (fetched by hand) gets the signature from
//   the site first, from source.url + ".minisig".
// Throws platform::SignatureError saying what was wrong. A patch that was refused is removed
// together with its signature, so that the next press downloads both afresh. It is kept when
// nothing is known against it yet: the signature could not be fetched (the site is out of
// reach), or info.txt's lines for it do not read.
void VerifyPatchBeforeInstall(const std::string& patchFile, const platform::TrustedKeys& keys,
                              const PatchSource& source);

}  // namespace update
