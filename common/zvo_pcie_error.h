/* Result codes of the zvo_pcie user-space library. */
#ifndef ZVO_PCIE_ERROR_H
#define ZVO_PCIE_ERROR_H

enum {
	ZVO_SUCCESS = 0,
	ZVO_ERR_DRIVER = 1, /* the device node could not be opened */
	ZVO_ERR_INVAL = 2,  /* bad argument: BAR, buffer pointer, offset or channel */
	ZVO_ERR_IOCTL = 3,  /* the module refused the command */
	ZVO_ERR_NOMEM = 4   /* no memory for a transfer descriptor */
};

#endif /* ZVO_PCIE_ERROR_H */
