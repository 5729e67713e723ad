/*
 * Translates error codes into the names sent on the wire, and system error numbers into codes.
 */
#include "core/error.h"

#include <cerrno>

namespace oc {

// Each enumerator has its own case. The final return only covers a value outside the enumeration.
std::string_view errCodeName(ErrCode code) {
  switch (code) {
    case ErrCode::None: return "";
    case ErrCode::Cancelled: return "cancelled";
    case ErrCode::NotConnected: return "notConnected";
    case ErrCode::Exists: return "exists";
    case ErrCode::NotFound: return "notFound";
    case ErrCode::Permission: return "permission";
    case ErrCode::NoSpace: return "noSpace";
    case ErrCode::ReadOnly: return "readOnly";
    case ErrCode::IsDir: return "isDir";
    case ErrCode::NotDir: return "notDir";
    case ErrCode::NotEmpty: return "notEmpty";
    case ErrCode::BadName: return "badName";
    case ErrCode::BadArgument: return "badArgument";
    case ErrCode::UnknownMethod: return "unknownMethod";
    case ErrCode::Busy: return "busy";
    case ErrCode::SameFile: return "sameFile";
    case ErrCode::Io: return "io";
  }
  return "";
}

ErrCode errCodeFromErrno(int err) {
  switch (err) {
    case EEXIST: return ErrCode::Exists;
    case ENOENT: return ErrCode::NotFound;
    // Several numbers share one code: EACCES and EPERM both become Permission, and ENOSPC and
    // EDQUOT both become NoSpace. Any number not listed, such as EIO, falls through to Io.
    case EACCES:
    case EPERM: return ErrCode::Permission;
    case ENOSPC:
    case EDQUOT: return ErrCode::NoSpace;
    case EROFS: return ErrCode::ReadOnly;
    case EISDIR: return ErrCode::IsDir;
    case ENOTDIR: return ErrCode::NotDir;
    case ENOTEMPTY: return ErrCode::NotEmpty;
    case ECANCELED: return ErrCode::Cancelled;
    default: return ErrCode::Io;
  }
}

}  // namespace oc
