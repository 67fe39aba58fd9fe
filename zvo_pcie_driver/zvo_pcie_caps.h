/* Decoding of the PCIe capability fields that zvo_pcie logs at probe.
 * Plain C without kernel headers so that user-space tests can include it. */
#ifndef ZVO_PCIE_CAPS_H
#define ZVO_PCIE_CAPS_H

static const int zvo_payload_sizes[6] = { 128, 256, 512, 1024, 2048, 4096 };
static const int zvo_mrrs_sizes[6] = { 128, 256, 512, 1024, 2048, 4096 };
static const char *const zvo_link_speeds[3] = { "2.5 GT/s", "5.0 GT/s", "8.0 GT/s" };

/* Max_Payload_Size Supported from bits 7:0 of Device Capabilities; -1 for a reserved code. */
static inline int zvo_pcie_payload_bytes(unsigned int devcap_lo)
{
	unsigned int code = devcap_lo & 0x7;

	return code < 6 ? zvo_payload_sizes[code] : -1;
}

/* Max_Read_Request_Size from bits 15:8 of Device Control; -1 for a reserved code. */
static inline int zvo_pcie_mrrs_bytes(unsigned int devctl_hi)
{
	unsigned int code = (devctl_hi >> 4) & 0x7;

	return code < 6 ? zvo_mrrs_sizes[code] : -1;
}

/* Current Link Speed from Link Status; 0 for a code outside the table. */
static inline const char *zvo_pcie_link_speed(unsigned int lnksta)
{
	unsigned int code = lnksta & 0xf;

	return code >= 1 && code <= 3 ? zvo_link_speeds[code - 1] : 0;
}

#endif /* ZVO_PCIE_CAPS_H */
