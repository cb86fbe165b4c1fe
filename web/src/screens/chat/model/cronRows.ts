// The labels of a scheduled-job confirmation table. The program writes each row's label in
// Chinese; a page in English shows its English label, and a label it does not know as it is.
import type { Locale } from '@/logic/locale'

const ENGLISH: Readonly<Record<string, string>> = {
  任务名称: 'Job name',
  执行时间: 'Runs',
  调度规则: 'Schedule',
  时区: 'Time zone',
  任务内容: 'Task',
  结果去向: 'Results go to',
  发送账号: 'Sent from account',
  当前任务: 'Current job',
  执行智能体: 'Agent',
  模型: 'Model',
  思考强度: 'Thinking',
  超时时间: 'Time-out',
  任务描述: 'Description',
  启用状态: 'Enabled',
}

export function cronRowLabel(label: string, locale: Locale): string {
  if (locale !== 'en') return label
  return Object.prototype.hasOwnProperty.call(ENGLISH, label) ? ENGLISH[label] : label
}
