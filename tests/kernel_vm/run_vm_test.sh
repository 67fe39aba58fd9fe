#!/usr/bin/env bash
# Boots the given kernel in QEMU (software emulation) with an initramfs made of
# busybox, the zvo_pcie module and the static guest test, and passes when the
# guest's closing "N passed, N failed" line shows no failure.
# usage: run_vm_test.sh KERNEL_IMAGE MODULE_KO GUEST_TEST WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kernel=$1 module=$2 guest=$3 work=$4
timeout_s=${ZVO_VM_TIMEOUT:-100}

for tool in qemu-system-x86_64 cpio gzip timeout; do
  command -v "$tool" >/dev/null || { echo "kernel_vm: $tool not installed (scripts/setup.sh installs it)"; exit 1; }
done
busybox=/bin/busybox
if LC_ALL=C ldd "$busybox" >/dev/null 2>&1; then
  echo "kernel_vm: $busybox is not static (install busybox-static)"; exit 1
fi
for f in "$kernel" "$module" "$guest" "$busybox"; do
  [ -r "$f" ] || { echo "kernel_vm: missing $f"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/root/bin"
cp "$busybox" "$work/root/bin/busybox"
cp "$here/guest_init" "$work/root/init"
cp "$module" "$work/root/zvo_pcie.ko"
cp "$guest" "$work/root/zvo_vm_test"
chmod 755 "$work/root/init" "$work/root/zvo_vm_test" "$work/root/bin/busybox"
(cd "$work/root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"

# Two e1000e (PCIe, BAR0 and BAR1), an e1000 (no PCIe capability), a qemu-xhci (no BAR1).
# init_on_alloc=0: Debian zeroes every allocation by default, which would hide
# a module that hands out stale memory.
set +e
timeout "$timeout_s" qemu-system-x86_64 \
  -machine q35 -accel tcg -m 256M -smp 1 -nographic -no-reboot -nic none \
  -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet init_on_alloc=0" \
  -device e1000e,romfile= -device e1000e,romfile= -device e1000,romfile= -device qemu-xhci \
  </dev/null 2>&1 | tr -d '\r' | tee "$work/console.log"
status=${PIPESTATUS[0]}
set -e

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.log" | tail -n 1 || true)
if [ -z "$summary" ]; then
  echo "kernel_vm: no closing summary from the guest (qemu status $status)"
  exit 1
fi
passed=${summary%% passed*}
failed=${summary#*, }
failed=${failed%% failed}
echo "kernel_vm: guest reports $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
