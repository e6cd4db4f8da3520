/* Scheduled-task conversion: old disk-test, backup, power-off and automatic-update schedules
 * (bare crontab lines and private files) become tasks of the task scheduler, or crontab lines
 * of their new programs. Each step returns 0 or -1. */
#ifndef STEPS_SCHED_TASKS_H
#define STEPS_SCHED_TASKS_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateSmartTasks(void);
int UpdatePoweroffTask(void);
int UpdateBackupTasks(void);
int UpdateBackupSchedCommands(void);
int UpdateAutoUpdateSched(void);

/* One backup task: its crontab line (found by `command`) becomes a scheduled task whose id is
 * written as "schedule_id" into the task's section of `file`. 0 or -1. */
int UpdateBackupTaskToSched(const char* command, const char* file, const char* section, int type);
/* Rewrites the commands of the scheduled tasks of one backup kind. 0 or -1. */
int UpdateBackupSchedSetting(const char* file, const char* program, const char* pattern);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_SCHED_TASKS_H */
