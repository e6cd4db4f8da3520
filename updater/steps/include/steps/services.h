/* Service configuration steps: web server site files, the SNMP agent, dynamic DNS and SMS
 * provider settings, the guest wireless network with its DHCP server, the TFTP firewall service
 * and the VPN client profiles. Each returns 0 or -1. */
#ifndef STEPS_SERVICES_H
#define STEPS_SERVICES_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateApacheAltPortConf(void);
int UpdateSnmpdConf(void);
int UpdateDDNSHeartbeat(void);
int UpdateGuestNet(void);
int UpdateTftpFirewallService(void);
int UpdateDDNSConfDNSPod(void);
int UpdateSmsProvider(void);
int UpdateOpenvpnPlugin(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_SERVICES_H */
