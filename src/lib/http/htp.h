#pragma once

// The whole HTTP library in one include.

#include "lib/http/htp_base64.h"
#include "lib/http/htp_charset.h"
#include "lib/http/htp_clipboard.h"
#include "lib/http/htp_download.h"
#include "lib/http/htp_files.h"
#include "lib/http/htp_headers.h"
#include "lib/http/htp_multipart.h"
#include "lib/http/htp_request.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "lib/http/htp_url.h"
