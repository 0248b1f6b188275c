// The i386 numbers of the sandbox's filter, from the kernel's header of that architecture only (see
// seccomp_calls.h).
#include "platform/confinement/seccomp_calls.h"

#if defined(__x86_64__)
#include <asm/unistd_32.h>
#include <linux/audit.h>
#endif

namespace velmaris {

SeccompArchCalls SeccompCallsI386() {
#if defined(__x86_64__)
  // i386 has no kexec_file_load; it has umount beside umount2, and the old mmap, whose flags lie in memory the filter
  // cannot read (glibc and Wine map with mmap2).
  SeccompArchCalls calls;
  calls.audit = AUDIT_ARCH_I386;
  calls.refused = {__NR_mount,         __NR_umount,        __NR_umount2,      __NR_pivot_root,    __NR_open_tree,
                   __NR_move_mount,    __NR_fsopen,        __NR_fsconfig,     __NR_fsmount,       __NR_fspick,
                   __NR_mount_setattr, __NR_keyctl,        __NR_add_key,      __NR_request_key,   __NR_bpf,
                   __NR_perf_event_open, __NR_init_module, __NR_finit_module, __NR_delete_module, __NR_kexec_load,
                   __NR_reboot,        __NR_swapon,        __NR_swapoff,      __NR_io_uring_setup, __NR_io_uring_enter,
                   __NR_io_uring_register, __NR_userfaultfd, __NR_memfd_create, __NR_memfd_secret,
                   __NR_shmget,        __NR_mmap};
  calls.tracing = {__NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_pidfd_getfd};
  calls.ioctl = __NR_ioctl;
  calls.namespaceCalls = {__NR_unshare, __NR_clone};
  calls.clone3 = __NR_clone3;
  calls.socket = __NR_socket;
  calls.fallocate = __NR_fallocate;
  calls.socketcall = __NR_socketcall;
  calls.mmap = __NR_mmap2;
  calls.ipc = __NR_ipc;
  return calls;
#else
  return {};
#endif
}

}  // namespace velmaris
