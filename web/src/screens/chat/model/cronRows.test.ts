import { describe, expect, it } from 'vitest'

import { cronRowLabel } from './cronRows'

describe('confirmation table labels', () => {
  it('reads each label of the program in the page language', () => {
    const labels = ['任务名称', '执行时间', '调度规则', '时区', '任务内容', '结果去向', '发送账号', '当前任务', '执行智能体', '模型', '思考强度', '超时时间', '任务描述', '启用状态']
    const english = labels.map((l) => cronRowLabel(l, 'en'))
    expect(english).toEqual(['Job name', 'Runs', 'Schedule', 'Time zone', 'Task', 'Results go to', 'Sent from account', 'Current job', 'Agent', 'Model', 'Thinking', 'Time-out', 'Description', 'Enabled'])
    expect(labels.map((l) => cronRowLabel(l, 'zh-Hans'))).toEqual(labels)
  })

  it('shows an unknown label as it came, and no inherited name', () => {
    expect(cronRowLabel('新标签', 'en')).toBe('新标签')
    expect(cronRowLabel('constructor', 'en')).toBe('constructor')
  })
})
